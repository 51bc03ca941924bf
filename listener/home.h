// The current user's home folder as an absolute path; empty when it cannot be found.
#pragma once

#include <filesystem>

namespace zr::listener {

std::filesystem::path homeFolder();

}  // namespace zr::listener
