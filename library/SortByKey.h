#pragma once
// Orders nodes by a number, largest first, keeping the order of equal ones. The keys are taken
// once and each node moved into its place (no shared pointer is copied during the sort); ties are
// broken by the original position, so an unstable sort without a merge buffer keeps that order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

template <class Node, class Key>
void sortByKeyDescending(std::vector<Node>& items, Key key) {
  std::vector<std::pair<double, size_t>> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const double k = key(items[i]);
    keyed.emplace_back(std::isnan(k) ? -std::numeric_limits<double>::infinity() : k, i);  // a total order
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  // Places each node where it belongs by following the permutation's cycles: no second list.
  constexpr size_t kPlaced = static_cast<size_t>(-1);
  for (size_t start = 0; start < keyed.size(); ++start) {
    if (keyed[start].second == kPlaced) continue;
    Node held = std::move(items[start]);
    size_t at = start;
    for (;;) {
      const size_t from = std::exchange(keyed[at].second, kPlaced);
      if (from == start) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      at = from;
    }
  }
}
