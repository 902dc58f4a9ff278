// The installer's preview sheet: the shared controller, registered under the
// installer's name. The installer adds nothing of its own.

#include "shared/GWP-core.h"

namespace {

const auto previewerRegistration = GLYPHWISE_PREVIEWER::registerPreviewerClass();

} // namespace
