/*
 * Turns the profile's JSON text into a PackProfile and refuses any unknown key, wrong type or
 * out-of-range value with a PackError that says where the problem is. ParseProfile checks the
 * top-level keys, then reads the texts, the handshake and the switches. It then hands each entry
 * of "images" to ReadImage, which loads the named firmware file from beneath the base folder.
 * Text, OptionalText and MaybeText differ only in what an absent key gives: a refusal, an empty
 * string, or no value. ReadInputFile is the shared way to load a whole input file, used here by
 * ReadProfile and by the packing steps.
 */
#include "tools/pack/ProfileReader.h"

#include "sim/fileio/MessageText.h"
#include "sim/fileio/StrictJson.h"
#include "tools/pack/PackError.h"

#include <nlohmann/json.hpp>

#include <set>

namespace pack {
namespace {

using nlohmann::json;

// A value that is not an object is refused before any key is looked at. Keys come from the user's
// file, so a key quoted in a message goes through fileio::ShortName.
void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
    if (!object.is_object()) {
        throw PackError(where + " must be a JSON object");
    }
    for (const auto& [key, value] : object.items()) {
        if (!allowed.contains(key)) {
            throw PackError(where + " has an unknown entry \"" + fileio::ShortName(key) + "\"");
        }
    }
}

// Both an absent key and a value that is not a text are refused, so any string returned here, even
// an empty one, was written in the file.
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

// An absent key gives an empty string, which for an AcceptedDrive field means no restriction. A
// value that is present but not a text is still refused by Text.
std::string OptionalText(const json& object, const std::string& key, const std::string& where) {
    return object.contains(key) ? Text(object, key, where) : std::string();
}

// An absent key leaves the optional empty, so the packed copy keeps the text the generic
// executable holds. Messages name "the profile" because these keys occur only at the top level.
std::optional<std::string> MaybeText(const json& object, const std::string& key) {
    if (!object.contains(key)) {
        return std::nullopt;
    }
    return Text(object, key, "the profile");
}

// A value named by its kind, never printed whole: it may be anything, a
// megabyte of text or a list nested a thousand deep.
std::string KindOf(const json& value) {
    // Only integers are printed as they are. A switch given as 12 reads "switch K is 12", while
    // 1.5 reads "a fraction".
    switch (value.type()) {
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return value.dump(); // a number prints short
    case json::value_t::number_float:
        return "a fraction";
    case json::value_t::string:
        return "a text";
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    case json::value_t::boolean:
        return "true or false";
    case json::value_t::null:
        return "null";
    case json::value_t::binary:
    case json::value_t::discarded:
        break;
    }
    // Binary and discarded values break out of the switch and end here.
    return "not a number";
}

int SwitchDigit(const json& value, std::string_view key) {
    // Only a non-negative integer up to 9 passes. -1 is number_integer and 9.0 is number_float, so
    // both are refused. The 64-bit comparison runs before get<int>, so a huge value is refused
    // rather than narrowed.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 9) {
        return value.get<int>();
    }
    throw PackError("switch " + std::string(key) + " is " + KindOf(value) + "; a switch is one digit 0..9");
}

// Every switch except HOW_MANY_BIN must be present. Its row in the result stays 0.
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
    // A second pass over the keys the file gives catches extras. HOW_MANY_BIN gets its own message
    // rather than "unknown switch".
    for (const auto& [key, value] : it->items()) {
        if (key == "HOW_MANY_BIN") {
            throw PackError("switch HOW_MANY_BIN follows the number of images; leave it out of the profile");
        }
        if (!known.contains(key)) {
            throw PackError("unknown switch \"" + fileio::ShortName(key) + "\"");
        }
    }
    return values;
}

// Every field may be left out. {"vendor": "X"} accepts any product and any revision from vendor X.
AcceptedDrive ReadAcceptedDrive(const json& entry, const std::string& where) {
    CheckKeys(entry, where, {"vendor", "product", "from", "to"});
    return {OptionalText(entry, "vendor", where), OptionalText(entry, "product", where),
            OptionalText(entry, "from", where), OptionalText(entry, "to", where)};
}

// A firmware path names a file in the profile's folder or below it: root
// packs profiles that users wrote, and a profile must not pick some other
// file of the system to be packed into a copy the user can read.
std::filesystem::path FirmwarePath(const json& entry, const std::string& where) {
    const std::filesystem::path path = Text(entry, "firmware", where);
    // Absolute paths and paths containing ".." are refused here. Links that lead out of the folder
    // are caught later, when the file is read.
    if (!fileio::IsPlainRelativePath(path)) {
        throw PackError(where + " \"firmware\" must be a path inside the profile's folder, without \"..\"");
    }
    return path;
}

void RefuseFailedRead(const fileio::FileContents& contents, const std::string& what,
                      const std::string& name) {
    if (!contents) {
        throw PackError(what + " " + name + " " + contents.Problem);
    }
}

// The entry is checked completely before its firmware file is opened, so a malformed entry is
// refused without any file being read. `n` counts from 1 for messages.
ProfileImage ReadImage(const json& entry, int n, const std::filesystem::path& baseDir) {
    const std::string where = "image " + std::to_string(n);
    CheckKeys(entry, where, {"firmware", "new_fw", "accept"});
    ProfileImage image;
    const std::filesystem::path file = FirmwarePath(entry, where);
    image.Source = (baseDir / file).string();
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
        // Drives are numbered from 1 in messages. An empty list passes here and leaves AnyDrive
        // false with no accepted drive.
        int i = 0;
        for (const auto& drive : *accept) {
            image.Accepted.push_back(ReadAcceptedDrive(drive, where + " drive " + std::to_string(++i)));
        }
    } else {
        throw PackError(where + " \"accept\" must be \"any\" or a list of drives");
    }
    // Larger files cannot fit; reading stops before a huge file is loaded.
    fileio::FileContents contents = fileio::ReadRegularFileBeneath(baseDir, file, patch::ImageAreaSize);
    // A path that leads out of the folder gets its own message; every other read failure goes to
    // RefuseFailedRead.
    if (contents.Failure == fileio::ReadFailure::OutsideFolder) {
        throw PackError("firmware file " + image.Source + " leads outside the profile's folder");
    }
    RefuseFailedRead(contents, "firmware file", image.Source);
    image.Data = std::move(contents.Bytes);
    // The file's identity is kept so that packing can refuse an output that is this same file.
    image.SourceId = contents.Id;
    return image;
}

} // namespace

// Turns a failed or oversized read into a PackError that names `what` and the path.
fileio::FileContents ReadInputFile(const std::filesystem::path& file, const char* what,
                                   std::uintmax_t limit) {
    fileio::FileContents contents = fileio::ReadRegularFile(file, limit);
    RefuseFailedRead(contents, what, file.string());
    return contents;
}

PackProfile ParseProfile(const std::string& text, const std::filesystem::path& baseDir) {
    fileio::JsonDocument document = fileio::ParseStrictJson(text);
    // A strict-parse failure keeps the parser's own message, prefixed with "the profile".
    if (!document) {
        throw PackError("the profile: " + document.Problem);
    }
    const json& profile = document.Value;
    CheckKeys(profile, "the profile",
              {"title", "model", "version", "contact", "date", "tag", "handshake", "switches", "images"});
    PackProfile result;
    result.Title = Text(profile, "title", "the profile");
    result.Model = Text(profile, "model", "the profile");
    result.Version = MaybeText(profile, "version");
    result.Contact = MaybeText(profile, "contact");
    result.Date = MaybeText(profile, "date");
    result.Tag = MaybeText(profile, "tag");
    // The handshake is optional and stays false when absent. A present value must be a JSON
    // boolean.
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
    // More images than MaxImages are refused. An empty list passes this check.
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
    const fileio::FileContents contents = ReadInputFile(profileFile, "profile", ProfileLimit);
    // The profile's own folder becomes the base that firmware paths are resolved against.
    return ParseProfile(std::string(contents.Bytes.begin(), contents.Bytes.end()), profileFile.parent_path());
}

} // namespace pack
