// Device catalogue of the virtual library.
#pragma once
