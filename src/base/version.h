// The provider's version text, the one source of every version it shows
// (`--version`, the User-Agent of its requests): the project version of
// CMakeLists.txt ("0.1.0") in a release build (QV_RELEASE), and
// "0.1.0-dev+<short commit>" in a development build ("0.1.0-dev" when the
// sources are not a git checkout). The build writes it (cmake/version.cmake).
//
// Thread-safe: a constant. Cannot fail.
#pragma once

#include <string_view>

namespace qv {

std::string_view Version();

}  // namespace qv
