// Where helper processes are not built: every call fails, and the program decodes itself.
#include "picture/confined/helper_process.hpp"

namespace vitrine {

bool helper_processes_available() {
  return false;
}
std::optional<HelperProcess> spawn_helper(const HelperStart&) {
  return std::nullopt;
}
void kill_helper(pid_t) {}
std::optional<HelperEnd> reap_helper(pid_t) {
  return HelperEnd{};
}
HelperState helper_state(pid_t) {
  return HelperState::unknown;
}
void end_with_program() {}
UniqueFd make_shared_pixels(std::size_t) {
  return {};
}
bool seal_shared_pixels(int) {
  return false;
}
std::optional<std::size_t> shared_size(int) {
  return std::nullopt;
}
std::optional<std::string> executable_folder() {
  return std::nullopt;
}

}  // namespace vitrine
