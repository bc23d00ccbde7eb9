// SPDX-License-Identifier: MIT
#include "tools/ProgramSuggestions.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/GeneralMIDI.h"

namespace tarnwick {

namespace {

// Ranks the General MIDI programs by how close their names are to a given one and returns the
// numbers of the closest. Both names are first reduced to lowercase ASCII letters and digits, so
// case, spaces and punctuation do not count.
std::string Normalized(std::string_view name) {
    std::string key;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    return key;
}

// Letters to insert, delete or change to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // A single row serves for the whole table: row[j] is the cost of turning the letters of `a`
    // taken so far into the first j of `b`.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten, since the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<int> NearestPrograms(std::string_view name, size_t count) {
    const std::string key = Normalized(name);
    if (key.empty()) {
        return {};
    }
    // A name that holds the key counts as no letter away, ahead of any misspelling.
    const size_t farthest = std::max<size_t>(2, key.size() / 3);
    std::vector<std::pair<size_t, int>> near;
    for (int program = 0; program < programCount; ++program) {
        const std::string candidate = Normalized(ProgramName(program));
        const size_t distance = key.size() >= 3 && candidate.find(key) != std::string::npos
                                    ? 0
                                    : EditDistance(key, candidate);
        // A key of up to 8 characters allows 2 edits, one of 12 allows 4.
        if (distance <= farthest) {
            near.emplace_back(distance, program);
        }
    }
    // Being stable, the sort leaves equally near programs in ascending number.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> programs;
    for (size_t i = 0; i < near.size() && i < count; ++i) {
        programs.push_back(near[i].second);
    }
    return programs;
}

}  // namespace tarnwick
