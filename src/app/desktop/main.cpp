#include "app/desktop/run.hpp"

int main()
{
    kolvex::app::run();
}
