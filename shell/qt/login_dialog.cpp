// The database login dialog (Qt).
#include "shell/backend.h"

namespace shell::backend {

bool LoginDialogEx(const String&, String&, String&, bool)
{
    return false;
}

}  // namespace shell::backend
