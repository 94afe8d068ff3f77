// The standard headers nearly every library file includes, compiled once per
// library: parsing them was about half of a typical file's compile time.
// Only standard headers belong here, so that no file depends on this list
// for its own includes.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
