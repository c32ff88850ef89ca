#include "platform/code_loading.h"

namespace platform {

void restrictCodeLoading() {}

} // namespace platform
