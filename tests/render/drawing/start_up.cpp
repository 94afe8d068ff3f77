// The drawing tests' start-up: the rendering layer's services, as the
// program installs them (text in Draw files is measured with the fonts).
#include "render/graphics/desktop_services.h"
#include "tests/support/start_up.h"

[[maybe_unused]] ::testing::Environment* const start_up =
    ::testing::AddGlobalTestEnvironment(new StartUp([] { render_install_desktop_services(); }));
