#pragma once
// Orders nodes by a number, largest first, keeping the order of equal ones. The keys are taken
// once and the nodes moved once each (no shared pointer changes hands during the sort).
#include <algorithm>
#include <utility>
#include <vector>

template <class Node, class Key>
void sortByKeyDescending(std::vector<Node>& items, Key key) {
  std::vector<std::pair<double, size_t>> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keyed.emplace_back(key(items[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Node> sorted;
  sorted.reserve(items.size());
  for (const auto& entry : keyed) sorted.push_back(std::move(items[entry.second]));
  items = std::move(sorted);
}
