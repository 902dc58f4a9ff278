// The plug-in's preview sheet: the shared controller, registered under the
// name the About window finds it by. The plug-in adds nothing of its own.

#include "shared/GWP-core.h"

namespace {

const auto previewerRegistration = GLYPHWISE_PREVIEWER::registerPreviewerClass();

} // namespace
