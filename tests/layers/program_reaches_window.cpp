// Built as a file of the program without its window (app/) would be: the window module lies above
// it and must not be reachable, or the scheduled runs would come to need the toolkit.
#include "window/main_window.h"

int programReachesWindow()
{
    return 0;
}
