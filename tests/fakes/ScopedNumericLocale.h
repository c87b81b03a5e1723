#pragma once

#include <clocale>
#include <string>

namespace murel::testing {

// Switches LC_NUMERIC to an installed locale that writes a decimal comma while it lives, so a
// test can show that numbers ignore the C locale. Restores the previous locale when it goes.
class ScopedNumericLocale {
public:
    ScopedNumericLocale()
    {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                switched_ = true;
                break;
            }
        }
    }
    ~ScopedNumericLocale()
    {
        if (switched_)
            std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

    // False when no such locale is installed; the locale was left as it was.
    bool switched() const { return switched_; }

private:
    std::string saved_;
    bool switched_ = false;
};

}  // namespace murel::testing
