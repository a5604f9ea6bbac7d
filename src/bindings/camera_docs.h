// One-line docstrings of the callables X1 and X2 share, so that both classes describe a call alike.
// A failure is always reported the same way: the flag (or a handle that is not valid) says so, and
// GetLastError and GetLastErrorMessage say why.
#pragma once

namespace pyzemb::camera_docs {

// A constexpr pointer at namespace scope has internal linkage, so several sources can include this
// header without clashing definitions.
constexpr const char* construct = "A handle naming no camera.";
constexpr const char* destroy =
    "Release the camera and its frame; BufferError while a view of its images or maps lives.";
constexpr const char* open = "Connect to the device and allocate the frame; False on failure (see GetLastError).";
constexpr const char* is_open = "Whether the camera is open.";
// Closing alone does not give back the frame's memory. destroy_camera does, and that is the call
// refused while a view lives.
constexpr const char* close = "Disconnect from the device; the frame stays until Destroy.";
constexpr const char* is_valid = "Whether the handle names a live camera.";
constexpr const char* is_connected = "Whether the device still answers on its link.";
constexpr const char* capture_with = "Capture the frame with these options; False on failure (see GetLastError).";
constexpr const char* capture =
    "Capture the frame with the camera's current options; False on failure (see GetLastError).";
// The limit is a fraction, not a percentage: half the link is 0.5, not 50.
constexpr const char* bandwidth = "Limit the link to fraction (0 to 1) of its bandwidth; False on failure.";
constexpr const char* set_transform =
    "Use this custom transformation for the points of later captures; False on failure.";
constexpr const char* get_transform = "The custom transformation in use: (ok, options).";
// The pair has the shape record_result returns, flag first. If the library writes nothing, the
// second item is the preset 0 x 0 size, so callers must read the flag before using it.
constexpr const char* resolution = "The sensor's size in pixels: (ok, Size).";
constexpr const char* projector_temperature = "The projector's temperature: (ok, degrees Celsius).";
// The handle is part of the camera's frame. A getter bound through frame_part notes it as such,
// which is how Destroy learns that a view of it is still alive.
constexpr const char* depth_map = "The frame's depth map (mm along the optical axis, NaN where nothing is measured).";
constexpr const char* point_map = "The frame's point map (x, y, z in mm, NaN where nothing is measured).";
constexpr const char* confidence_map = "The frame's confidence map (0 to 1 per pixel).";
constexpr const char* encoded_images =
    "Write the pattern pictures the last capture decoded to a file; False on failure (see GetLastError).";
// This and the next two ranges fit the limits helper: both ends start at zero, so a call that
// writes nothing gives (False, 0, 0), which is not a real range.
constexpr const char* exposure_range = "The exposure times the camera accepts: (ok, lowest, highest).";
constexpr const char* gain_range = "The gains the camera accepts: (ok, lowest, highest) in dB.";
constexpr const char* gamma_range = "The gammas the camera accepts: (ok, lowest, highest).";
constexpr const char* white_balance =
    "Adjust the colour balance over the region in up to iterations captures with these options; False on failure.";
constexpr const char* save_options = "Store these capture options in the device; False on failure.";
constexpr const char* load_options = "The capture options stored in the device: (ok, options).";
// In auto_setting the library works on a copy of opts, so the caller must take the new settings
// from the result; the record passed in keeps its old values. The copy is returned even when the
// flag is False.
constexpr const char* auto_capture =
    "Capture settings the library works out for the region, starting from opts: (ok, new options).";
constexpr const char* auto_hdr =
    "HDR capture settings the library works out for the region, starting from opts: (ok, new options).";
constexpr const char* auto_noise =
    "Noise-removal settings the library works out, starting from opts: (ok, new options).";
constexpr const char* load_settings =
    "Load the camera's settings from a JSON file; False, and nothing changed, on failure.";
constexpr const char* save_settings = "Save the camera's settings to a JSON file; False on failure.";
constexpr const char* check_roi = "Whether the region fits the sensor and the camera's region steps.";
constexpr const char* adjust_roi = "The nearest region that fits the sensor and the camera's region steps.";
constexpr const char* roi_range = "The steps and limits of the regions the camera accepts: (ok, ROIRange).";
constexpr const char* open_cover = "Open the protective cover and wait until it is open; False on failure.";
constexpr const char* close_cover = "Close the protective cover and wait until it is closed; False on failure.";
constexpr const char* reset_cover = "Return the protective cover to its home position; False on failure.";
// True means only that the move has started. Unlike open_cover, this call does not wait, so the
// position has to be asked for through cover_status.
constexpr const char* open_cover_async = "Start opening the protective cover and return at once; False on failure.";
constexpr const char* close_cover_async = "Start closing the protective cover and return at once; False on failure.";
// The record starts as ProtectiveCoverStatus_Unknown in record_result, so a failed query does not
// look like a known position.
constexpr const char* cover_status = "Where the protective cover is: (ok, ProtectiveCoverStatus).";

}  // namespace pyzemb::camera_docs
