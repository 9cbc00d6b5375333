#include "lsp/src/version.h"

namespace lsp {

std::string_view version_line() { return "strumwright-lsp 0.5.0"; }

}  // namespace lsp
