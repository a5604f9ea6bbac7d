// Maps made directly, without a camera.
#pragma once
