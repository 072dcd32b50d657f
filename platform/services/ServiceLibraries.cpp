// The service libraries the program opens at their first use (LazyLibrary imports): speech
// recognition (pocketsphinx with sphinxbase, which bring linear algebra and Fortran run-time
// libraries), the Wi-Fi transfer's HTTP server (libmicrohttpd, which brings GnuTLS and its
// cryptography) and DNS-SD publishing (the Avahi client). None is needed before the user
// transcribes a take or turns on the Wi-Fi transfer.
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
LazyLibrary& microhttpdLibrary() {
  static LazyLibrary library("libmicrohttpd.so.12");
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
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_add_response_header)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_create_response_from_buffer)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_create_response_from_buffer_with_free_callback_cls)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_create_response_from_callback)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_create_response_from_fd_at_offset64)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_destroy_response)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_get_connection_info)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_lookup_connection_value)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_queue_response)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_quiesce_daemon)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_resume_connection)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_start_daemon)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_stop_daemon)
MURMELIO_LAZY_IMPORT(microhttpdLibrary, MHD_suspend_connection)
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

