#include "os/capture/screen_capture.hpp"
