// The shipped program: no command-line options and no environment variables of its own.
#include "gtk/shell.hpp"

int main() { return veloria::gtk::runApplication({}); }
