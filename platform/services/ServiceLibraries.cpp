// The service libraries the program opens at their first use (LazyLibrary imports): speech
// recognition (pocketsphinx with sphinxbase, which bring linear algebra and Fortran run-time
// libraries), DNS-SD publishing (the Avahi client) and the HTTP server (cpp-httplib, which brings
// OpenSSL and Brotli). None is needed before the user transcribes a take or turns on the Wi-Fi
// transfer.
//
// cpp-httplib is a C++ library: its member functions are imported by their mangled names. Only
// functions can be imported, no data, so HTTPServer.cpp, whose classes derive from the library's,
// is compiled without run-time type information (no reference to the library's type records).
//
// Every function of these libraries that the program calls is listed here; a call of one that is
// not fails to link.
#include "platform/foundation/LazyLibrary.h"

namespace {

// The sonames Debian ships these libraries under.
LazyLibrary& pocketsphinxLibrary() {
  static LazyLibrary library("libpocketsphinx.so.3");
  return library;
}
LazyLibrary& sphinxbaseLibrary() {
  static LazyLibrary library("libsphinxbase.so.3");
  return library;
}
LazyLibrary& avahiClientLibrary() {
  static LazyLibrary library("libavahi-client.so.3");
  return library;
}
LazyLibrary& avahiCommonLibrary() {
  static LazyLibrary library("libavahi-common.so.3");
  return library;
}
LazyLibrary& httplibLibrary() {
  static LazyLibrary library("libcpp-httplib.so.0.11");
  return library;
}

}  // namespace

MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_args)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_end_utt)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_free)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_get_hyp)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_init)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_process_raw)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_seg_frames)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_seg_iter)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_seg_next)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_seg_word)
MURMELIO_LAZY_IMPORT(pocketsphinxLibrary, ps_start_utt)
MURMELIO_LAZY_IMPORT(sphinxbaseLibrary, cmd_ln_free_r)
MURMELIO_LAZY_IMPORT(sphinxbaseLibrary, cmd_ln_init)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_client_free)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_client_new)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_add_service)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_commit)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_get_client)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_is_empty)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_new)
MURMELIO_LAZY_IMPORT(avahiClientLibrary, avahi_entry_group_reset)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_alternative_service_name)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_free)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_strerror)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_threaded_poll_free)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_threaded_poll_get)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_threaded_poll_new)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_threaded_poll_start)
MURMELIO_LAZY_IMPORT(avahiCommonLibrary, avahi_threaded_poll_stop)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server12bind_to_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server15process_requestERNS_6StreamEbRbRKSt8functionIFvRNS_7RequestEEE)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server15set_tcp_nodelayEb)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server16bind_to_any_portERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server17listen_after_bindEv)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server23set_pre_routing_handlerESt8functionIFNS0_15HandlerResponseERKNS_7RequestERNS_8ResponseEEE)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6Server4stopEv)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6ServerC2Ev)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib6ServerD2Ev)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib8Response10set_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib8Response11set_contentEPKcmRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZN7httplib8Response20set_content_providerEmRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt8functionIFbmmRNS_8DataSinkEEES9_IFvbEE)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZNK7httplib6Server10is_runningEv)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZNK7httplib6Server8is_validEv)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZNK7httplib7Request10has_headerERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
MURMELIO_LAZY_IMPORT(httplibLibrary, _ZNK7httplib7Request16get_header_valueERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEm)
