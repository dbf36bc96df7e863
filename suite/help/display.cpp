#include "suite/help/display.h"

#include "port/ui/backend.h"

#include <cstdio>

namespace lx {

bool DisplayTopic(const std::string& book, const std::string& tag, const Topic& topic) {
    if (AfxGetBackend())
        return port::ui::ShowHelpTopic(book, tag, topic.title, topic.text);
    // A plain command-line program: the terminal is the viewer.
    std::string out = topic.title + "\n\n" + topic.text;
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
}

} // namespace lx
