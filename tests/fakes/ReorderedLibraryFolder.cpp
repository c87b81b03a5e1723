/*
 * Passes the real folder's listing and reads through with two changes: list re-sorts the names by
 * where they stand in order_, and read drops the modification date of any name in undated_.
 */
#include "fakes/ReorderedLibraryFolder.h"

#include <algorithm>

namespace murel::testing {

LibraryFolder::Listing ReorderedLibraryFolder::list() const
{
    Listing listing = LibraryFolder::list();
    const auto rank = [&](const std::string& name) {
        // A name's rank is its index in order_, or order_.size() when absent, so every unnamed
        // name ties for last; with order {"b","a"}, "b" ranks 0, "a" 1 and "c" 2.
        return static_cast<size_t>(std::find(order_.begin(), order_.end(), name) - order_.begin());
    };
    std::sort(listing.names.begin(), listing.names.end(), [&](const std::string& a, const std::string& b) {
        // Comparing rank first and then the name breaks those ties alphabetically.
        return std::pair(rank(a), a) < std::pair(rank(b), b);
    });
    return listing;
}

LibraryFolder::File ReorderedLibraryFolder::read(const std::string& name) const
{
    File file = LibraryFolder::read(name);
    if (undated_.contains(name))
        file.modified.reset();
    return file;
}

}  // namespace murel::testing
