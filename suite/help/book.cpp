/*
 * Finds a topic in three steps: the book name is checked, the book's index is scanned for the tag,
 * and the file named there is split into title and text. Each step that fails returns its own
 * status. The topic is written only after a title line has been found, so a failed load leaves the
 * caller's object as it was. Nothing is cached; every call reads the disk again.
 */
#include "suite/help/book.h"

#include "platform/lx.h"
#include "platform/tvxpaths.h"
#include "port/os.h"

#include <cstdlib>
#include <fcntl.h>
#include <sstream>

namespace lx {
namespace {

// A name that stays inside its directory.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// The lines of `text`, each without its "\n" and a "\r" before it.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

std::string InstalledShelf() {
    std::string shelf;
    if (char* root = tvxGetInstallRoot()) {
        shelf = root;
        // The root is a heap string owned by this function, so it is copied and then freed.
        std::free(root);
    }
    return port::path::Join(shelf.empty() ? "." : shelf, "share/help");
}

int LoadTopic(const std::string& shelf, const std::string& book, const std::string& tag,
              Topic* topic) {
    if (!IsPlainName(book))
        return LX_STATUS_NO_BOOK;
    const std::string dir = shelf + "/" + book;
    std::string index;
    if (!port::IsDirectory(dir) || port::ReadWholeFile(dir + "/index", &index))
        return LX_STATUS_NO_BOOK;

    std::string file;
    bool found = false;
    for (const std::string& line : Lines(index)) {
        std::istringstream fields(line);
        std::string t, f;
        // A successful extraction is never empty, which is what allows t[0] to be read.
        if (!(fields >> t) || t[0] == '#')
            continue;
        if (t == tag) {
            // A tag without a file name leaves f empty; the tag still counts as found, and
            // IsPlainName then turns it into LX_STATUS_BAD_TOPIC.
            fields >> f;
            file = f;
            found = true;
            break;
        }
    }
    if (!found)
        return LX_STATUS_NO_TAG;

    std::string content;
    if (!IsPlainName(file) || port::ReadWholeFile(dir + "/" + file, &content))
        return LX_STATUS_BAD_TOPIC;

    std::vector<std::string> lines = Lines(content);
    size_t i = 0;
    while (i < lines.size() && IsBlank(lines[i]))
        ++i;
    if (i == lines.size())
        return LX_STATUS_BAD_TOPIC; // an empty topic file
    topic->title = lines[i++];
    while (i < lines.size() && IsBlank(lines[i]))
        ++i;
    size_t end = lines.size();
    while (end > i && IsBlank(lines[end - 1]))
        --end;
    topic->text.clear();
    for (; i < end; ++i)
        topic->text += lines[i] + "\n";
    return LX_STATUS_OK;
}

} // namespace lx
