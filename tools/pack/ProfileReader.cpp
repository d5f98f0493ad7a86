#include "tools/pack/ProfileReader.h"

#include "tools/pack/PackError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace pack {
namespace {

using nlohmann::json;

void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
    if (!object.is_object()) {
        throw PackError(where + " must be a JSON object");
    }
    for (const auto& [key, value] : object.items()) {
        if (!allowed.contains(key)) {
            throw PackError(where + " has an unknown entry \"" + key + "\"");
        }
    }
}

std::string Text(const json& object, const std::string& key, const std::string& where) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw PackError(where + " needs \"" + key + "\"");
    }
    if (!it->is_string()) {
        throw PackError(where + " \"" + key + "\" must be a text");
    }
    return it->get<std::string>();
}

std::string OptionalText(const json& object, const std::string& key, const std::string& where) {
    return object.contains(key) ? Text(object, key, where) : std::string();
}

std::optional<std::string> MaybeText(const json& object, const std::string& key) {
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return Text(object, key, "the profile");
}

int SwitchDigit(const json& value, std::string_view key) {
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 9) {
        throw PackError("switch " + std::string(key) + " is " + value.dump() +
                        "; a switch is one digit 0..9");
    }
    return value.get<int>();
}

std::array<int, patch::SwitchCount> ReadSwitches(const json& profile) {
    const auto it = profile.find("switches");
    if (it == profile.end() || !it->is_object()) {
        throw PackError("the profile needs \"switches\", an object with every switch");
    }
    std::set<std::string> known;
    std::array<int, patch::SwitchCount> values{};
    for (std::size_t i = 0; i < patch::SwitchCount; ++i) {
        const auto& slot = patch::SwitchSlots[i];
        if (slot.Id == patch::Switch::HowManyBin) {
            continue;
        }
        known.insert(std::string(slot.Key));
        const auto value = it->find(std::string(slot.Key));
        if (value == it->end()) {
            throw PackError("switch " + std::string(slot.Key) + " is missing from the profile");
        }
        values[i] = SwitchDigit(*value, slot.Key);
    }
    for (const auto& [key, value] : it->items()) {
        if (key == "HOW_MANY_BIN") {
            throw PackError("switch HOW_MANY_BIN follows the number of images; leave it out of the profile");
        }
        if (!known.contains(key)) {
            throw PackError("unknown switch \"" + key + "\"");
        }
    }
    return values;
}

AcceptedDrive ReadAcceptedDrive(const json& entry, const std::string& where) {
    CheckKeys(entry, where, {"vendor", "product", "from", "to"});
    return {OptionalText(entry, "vendor", where), OptionalText(entry, "product", where),
            OptionalText(entry, "from", where), OptionalText(entry, "to", where)};
}

ProfileImage ReadImage(const json& entry, int n, const std::filesystem::path& baseDir) {
    const std::string where = "image " + std::to_string(n);
    CheckKeys(entry, where, {"firmware", "new_fw", "accept"});
    ProfileImage image;
    const std::filesystem::path file = baseDir / Text(entry, "firmware", where);
    image.Source = file.string();
    image.NewFw = Text(entry, "new_fw", where);
    const auto accept = entry.find("accept");
    if (accept == entry.end()) {
        throw PackError(where + " needs \"accept\": \"any\" or a list of drives");
    }
    if (accept->is_string()) {
        if (accept->get<std::string>() != "any") {
            throw PackError(where + " \"accept\" must be \"any\" or a list of drives");
        }
        image.AnyDrive = true;
    } else if (accept->is_array()) {
        int i = 0;
        for (const auto& drive : *accept) {
            image.Accepted.push_back(ReadAcceptedDrive(drive, where + " drive " + std::to_string(++i)));
        }
    } else {
        throw PackError(where + " \"accept\" must be \"any\" or a list of drives");
    }
    // Larger files cannot fit; reading stops before a huge file is loaded.
    image.Data = ReadFileBytes(file, "firmware file", patch::ImageAreaSize);
    return image;
}

} // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file, const char* what,
                                        std::uintmax_t limit) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) {
        throw PackError(std::string(what) + " " + file.string() + " is missing or not a regular file");
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        throw PackError(std::string("cannot read ") + what + " " + file.string() + ": " + error.message());
    }
    if (size > limit) {
        throw PackError(std::string(what) + " " + file.string() + " is " + std::to_string(size) +
                        " bytes; at most " + std::to_string(limit) + " fit");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PackError(std::string("cannot read ") + what + " " + file.string() + ": " +
                        std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.gcount() != std::streamsize(bytes.size())) {
        throw PackError(std::string("cannot read ") + what + " " + file.string() + " to its end");
    }
    return bytes;
}

PackProfile ParseProfile(const std::string& text, const std::filesystem::path& baseDir) {
    json profile;
    try {
        profile = json::parse(text);
    } catch (const json::parse_error& e) {
        throw PackError(std::string("the profile is not valid JSON: ") + e.what());
    }
    CheckKeys(profile, "the profile",
              {"title", "model", "version", "contact", "date", "tag", "handshake", "switches", "images"});
    PackProfile result;
    result.Title = Text(profile, "title", "the profile");
    result.Model = Text(profile, "model", "the profile");
    result.Version = MaybeText(profile, "version");
    result.Contact = MaybeText(profile, "contact");
    result.Date = MaybeText(profile, "date");
    result.Tag = MaybeText(profile, "tag");
    if (const auto handshake = profile.find("handshake"); handshake != profile.end()) {
        if (!handshake->is_boolean()) {
            throw PackError("the profile \"handshake\" must be true or false");
        }
        result.Handshake = handshake->get<bool>();
    }
    result.Switches = ReadSwitches(profile);
    const auto images = profile.find("images");
    if (images == profile.end() || !images->is_array()) {
        throw PackError("the profile needs \"images\", a list of 1 to 4 images");
    }
    if (images->size() > std::size_t(patch::MaxImages)) {
        throw PackError("the profile has " + std::to_string(images->size()) + " images; at most 4 fit");
    }
    int n = 0;
    for (const auto& image : *images) {
        result.Images.push_back(ReadImage(image, ++n, baseDir));
    }
    return result;
}

PackProfile ReadProfile(const std::filesystem::path& profileFile) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(profileFile, "profile", 1 << 20);
    return ParseProfile(std::string(bytes.begin(), bytes.end()), profileFile.parent_path());
}

} // namespace pack
