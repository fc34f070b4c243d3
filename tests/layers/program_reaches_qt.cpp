// Built as a file of the program without its window (app/) would be: the window toolkit is not
// reachable from it, so the scheduled runs never come to need it.
#include <QWidget>

int programReachesQt()
{
    return 0;
}
