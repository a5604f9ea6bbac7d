// JSON files of the cameras (settings, saved capture options): written atomically, read strictly.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zemb {

// Writes `value` to `path` whole or not at all; false with `op`'s error set.
bool write_json_file(const char* op, const std::string& path, const nlohmann::json& value);

// Parses the file at `path`; false with `op`'s error set (Error_File, Error_BadFormat naming the file).
bool read_json_file(const char* op, const char* path, nlohmann::json& value);

// Where devices keep what they store themselves: $ZEMB_STATE_DIR, else $XDG_STATE_HOME/zemb, else
// ~/.local/state/zemb. Made (with its parents) on demand by ensure_directory.
std::string state_directory();
bool ensure_directory(const char* op, const std::string& path);

// `name` (a serial number, from a catalogue or a device) as one file name inside a directory: letters,
// digits, "-", "_" and "." kept, every other byte and a leading "." written as %XX, so that no name
// reaches another directory or hides its file ("../x" is "%2E.%2Fx").
std::string safe_file_name(const std::string& name);

}  // namespace zemb
