// Files compiled into the service: its SQL migrations and the leaderboard page.
#pragma once

#include <cstddef>
#include <string_view>

struct EmbeddedFile {
    const char *name;
    const char *data;
    std::size_t size;
    // A view, not a copy; the length comes from size, so data needs no closing zero.
    std::string_view text() const { return std::string_view(data, size); }
};

struct EmbeddedFiles {
    const EmbeddedFile *begin_;
    std::size_t count;
    const EmbeddedFile *begin() const { return begin_; }
    const EmbeddedFile *end() const { return begin_ + count; }
    // Compares whole names one by one and returns a pointer into the table, or null when no name
    // matches.
    const EmbeddedFile *find(std::string_view name) const
    {
        for (const EmbeddedFile &f : *this)
            if (name == f.name)
                return &f;
        return nullptr;
    }
};

EmbeddedFiles migrationFiles();
EmbeddedFiles webFiles();
