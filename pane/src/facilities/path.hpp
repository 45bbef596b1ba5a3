#pragma once

// The `path` facility: path arithmetic and the per-user and resource folders.

#include <memory>
#include <span>

#include "facilities/command_table.hpp"
#include "pane/facility.hpp"
#include "platform/user_dirs.hpp"

namespace pane::detail {

std::span<const Command> path_commands();
std::unique_ptr<Facility> make_path_facility();

// What `resolve_directory` answers for these arguments: the base folder, with `path` joined
// onto it when given.
std::string resolve_directory(const Invocation& call, const DirContext& context);

}  // namespace pane::detail
