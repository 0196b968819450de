#pragma once

// The picture native files carry of their cover page ("preview.png"), drawn by the
// document renderer. Installed once at start-up, before the first save; any thread may
// then draw with it.
namespace FilePreview {

void install();

} // namespace FilePreview
