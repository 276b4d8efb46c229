/*
 * Starts the application through run(), which ends the process itself; end-to-end builds first
 * pass on their automation and script options.
 */
#include "app/desktop/run.hpp"

#ifdef KOLVEX_E2E
#    include <string_view>
#endif

int main(int argc, char** argv)
{
#ifdef KOLVEX_E2E
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation")
            kolvex::app::allow_automation();
        if (std::string_view(argv[i]) == "--run-script" && i + 1 < argc)
            kolvex::app::run_script_when_painted(argv[i + 1]);
    }
#endif
    kolvex::app::run(argc, argv);
}
