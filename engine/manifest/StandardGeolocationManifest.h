#pragma once

#include "engine/manifest/GeolocationManifest.h"

namespace pmx {

// The JSON answer: one object with "ip" and "country_code" (required, non-empty) and
// "country_name", "country_code3", "continent_code", "isp" (optional). All empty until read.
class StandardGeolocationManifest : public GeolocationManifest {
public:
    StandardGeolocationManifest() = default;

    void Read(const boost::property_tree::ptree& tree) override;

    const std::string& IpAddress() const override { return ipAddress_; }
    const std::string& CodeAlpha2() const override { return codeAlpha2_; }
    const std::string& Name() const override { return name_; }
    const std::string& CodeAlpha3() const override { return codeAlpha3_; }
    const std::string& Continent() const override { return continent_; }
    const std::string& Isp() const override { return isp_; }

private:
    std::string ipAddress_;
    std::string codeAlpha2_;
    std::string name_;
    std::string codeAlpha3_;
    std::string continent_;
    std::string isp_;
};

}  // namespace pmx
