// The JSON form of a scene, read as strictly as a device catalogue: a scene either loads whole or not
// at all, and a fault names the field and what is wrong with it. docs/scene.md describes the format;
// examples/scene.json shows every kind of object.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "world/scene/scene.h"

namespace zemb {

// The scene of `json_text`, or the fault that refuses it ("objects[2].kind: unknown kind \"cone\"").
// Mesh files are found relative to `folder`.
std::variant<std::shared_ptr<const Scene>, std::string> parse_scene(const std::string& json_text,
                                                                    const std::string& folder);

// Makes the scene of the file at `path`, or the built-in one for a null path, the current scene.
// Returns 0, or the negative error code (Error_File, Error_BadFormat) set as `op`'s error ("scene
// 'a.json': objects[0].size: ..."), changing nothing.
int load_scene(const char* op, const char* path);

// Loads the scene named by ZEMB_SCENE the first time it is called in the process (nothing when unset
// or empty). False with `op`'s error set when that file is refused.
bool ensure_scene(const char* op);

}  // namespace zemb
