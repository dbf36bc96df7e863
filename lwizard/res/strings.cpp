// The wizard's string table.
#include "lwizard/res/res_internal.h"
#include "port/ui/dlgtemplate.h"

// Passes each row of a fixed id-to-text table to AfxRegisterString, in table order.
void LwzRegisterStringTable() {
    // Ids may have gaps, since no code here indexes by them. A text split over two lines, as in
    // 60216, is one literal, so the space before the break must stay.
    static const struct {
        unsigned id;
        const char* text;
    } table[] = {
        {60200, "Project Wizard"},
        {60201, "&Create..."},
        {60202, "Open Project"},
        {60205, "Invalid project name, please enter your project name"},
        {60215, "Invalid project path. Please provide the path to an existing project file."},
        {60216, "Work area for this project not provided. Please provide the path to a directory "
                "to be used as a local work area."},
        {60217, "Please select a project to join."},
        {60218, "User information incomplete. Please provide the name (first or last), email and "
                "login information for each user."},
        {60219, "Copying library files:"},
    };
    // The array sets the loop's length, so a new row needs no other change here.
    for (const auto& s : table)
        AfxRegisterString(s.id, s.text);
}
