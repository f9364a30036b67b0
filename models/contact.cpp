/*
 * Converts a Contact to and from a JSON object with the string fields id, name and phone. fromJson
 * rejects anything else with FormatError, and toJson writes the keys in that order because
 * ordered_json keeps insertion order.
 */
#include "contact.h"

#include "format_error.h"

namespace telvane {

namespace {

using Json = nlohmann::ordered_json;

// A key that is missing, null or of another type raises the same error, which names the key.
QString requiredText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw FormatError(QStringLiteral("Contact: \"") + QLatin1StringView(key) +
                          QStringLiteral("\" must be a string"));
    return QString::fromStdString(it->get_ref<const std::string &>());
}

} // namespace

Contact Contact::fromJson(const Json &object) {
    if (!object.is_object())
        throw FormatError(QStringLiteral("Contact: not a JSON object"));
    return {.id = requiredText(object, "id"),
            .name = requiredText(object, "name"),
            .phone = requiredText(object, "phone")};
}

Json Contact::toJson() const {
    return Json{
        {"id", id.toStdString()}, {"name", name.toStdString()}, {"phone", phone.toStdString()}};
}

} // namespace telvane
