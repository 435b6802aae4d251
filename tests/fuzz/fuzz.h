#pragma once

#include "tests/host/fake/firmware.h"

#include <iostream>

inline void require(bool holds, const std::string& what) {
    if (!holds) {
        std::cerr << "Broken: " << what << "\n";
        std::abort();
    }
}

inline void require_no_violations(fake_firmware& firmware) {
    firmware.check_tidy();
    for (const std::string& rule : firmware.violations)
        require(false, rule + "\n" + firmware.console);
}
