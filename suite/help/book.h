// Help books on disk.
//
// A book is a directory SHELF/BOOK holding a file "index" and topic files.
// Each line of the index is "TAG FILE": the help tag and the name of the
// topic file in the book's directory, separated by blanks or tabs. Blank
// lines and lines whose first non-blank character is '#' are ignored; the
// first line for a tag wins. Tags are compared exactly.
//
// A topic file is plain text: its first non-blank line is the topic's title,
// everything after the blank lines that follow the title is its text.
// Carriage returns before line feeds are dropped.
#pragma once

#include <string>

namespace lx {

struct Topic {
    std::string title;
    std::string text;
};

// The help shelf of the installation: the installation root followed by
// "/share/help".
std::string InstalledShelf();

// Loads the topic of `tag` from `book` on `shelf`. Returns an LX_STATUS_
// value of platform/lx.h: LX_STATUS_OK with *topic filled,
// LX_STATUS_NO_BOOK when the book directory or its index is missing or
// unreadable, LX_STATUS_NO_TAG when the index has no line for the tag, and
// LX_STATUS_BAD_TOPIC when the line names no plain file of the book's
// directory (a name with "/" or "." / ".." included) or the file cannot be
// read.
int LoadTopic(const std::string& shelf, const std::string& book, const std::string& tag,
              Topic* topic);

} // namespace lx
