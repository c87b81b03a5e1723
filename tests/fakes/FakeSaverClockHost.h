#pragma once

#include "saver/SaverClockHost.h"

#include <memory>
#include <optional>
#include <vector>

namespace murel::testing {

// Clock hosts that draw nothing; the record says which are on screen and their widths.
struct FakeSaverClockHosts {
    struct Record {
        std::vector<double> widths;
        bool onScreen = true;
    };
    class Host final : public SaverClockHost {
    public:
        explicit Host(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        ~Host() override { record_->onScreen = false; }
        void setReferenceWidth(double width) override { record_->widths.push_back(width); }

    private:
        std::shared_ptr<Record> record_;
    };

    SaverClockHostMaker maker()
    {
        return [this](std::shared_ptr<ClockModel>, double width) {
            made.push_back(std::make_shared<Record>());
            made.back()->widths.push_back(width);
            return std::make_unique<Host>(made.back());
        };
    }
    // The latest host's widths while it is on screen.
    std::optional<std::vector<double>> shown() const
    {
        if (made.empty() || !made.back()->onScreen)
            return std::nullopt;
        return made.back()->widths;
    }

    std::vector<std::shared_ptr<Record>> made;
};

}  // namespace murel::testing
