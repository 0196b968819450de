#pragma once

#include "platform/Background.h"

// The pool where Vectorize and AI Draw make the picture ready for the model (decoding,
// scaling, encoding; seconds on a large picture), kept off the shared pool that frames
// draw on.
inline QThreadPool& pictureToolPool() { return Background::pool("picture tools", {2, 30000}); }
