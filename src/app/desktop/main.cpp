#include "app/desktop/run.hpp"

#ifdef KOLVEX_E2E
#    include <string_view>
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef KOLVEX_E2E
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            kolvex::app::allow_automation();
    }
#endif
    kolvex::app::run();
}
