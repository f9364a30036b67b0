/*
 * Turns the desktop's pairing QR JSON into a PairingPayload and registers the phone with the
 * backend it names. parsePairingPayload checks the fields in turn and throws PairingError at the
 * first one that is missing or malformed. registerGateway posts the agent id, secret and phone
 * number to the backend's register endpoint and yields the gateway id from the answer. Parse
 * errors, an unreachable backend, refusals and a bad answer all surface as PairingError with
 * readable text.
 */
#include "pairing.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>
#include <nlohmann/json.hpp>

namespace telvane {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// An absent key, a non-string value and an empty string are refused alike, with one message.
QString textField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        throw PairingError(u"pairing payload: \""_s + QLatin1StringView(key) +
                           u"\" is missing or not a text"_s);
    return QString::fromStdString(it->get<std::string>());
}

// The desktop writes the port as text; a number is taken as well.
int portField(const Json &object) {
    // Accepts "8765" or 8765. A missing key, "abc", "8765x", 8765.0, 0 and 70000 all fail:
    // toLongLong must consume the whole text, and a float is not is_number_integer.
    const auto it = object.find("ws_port");
    bool ok = false;
    qint64 port = 0;
    if (it != object.end() && it->is_string()) {
        port = QString::fromStdString(it->get<std::string>()).toLongLong(&ok);
    } else if (it != object.end() && it->is_number_integer()) {
        port = it->get<qint64>();
        ok = true;
    }
    if (!ok || port < 1 || port > 65535)
        throw PairingError(u"pairing payload: \"ws_port\" is not a port number"_s);
    return int(port);
}

// Uses the backend's JSON "error" string when there is one, otherwise the raw body. Parsing with
// exceptions off yields a discarded value instead of throwing.
QString errorText(const QByteArray &body) {
    const Json answer = Json::parse(body.toStdString(), nullptr, false);
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
        return QString::fromStdString(answer["error"].get<std::string>());
    return QString::fromUtf8(body);
}

} // namespace

PairingPayload parsePairingPayload(const QByteArray &json) {
    // Exceptions are off, so malformed text gives a non-object and the single "not a JSON object"
    // error.
    const Json object = Json::parse(json.toStdString(), nullptr, false);
    if (!object.is_object())
        throw PairingError(u"pairing payload is not a JSON object"_s);

    PairingPayload payload;
    payload.apiUrl = QUrl(textField(object, "api_url"));
    // A URL without a host is refused here rather than later at the request.
    if (!payload.apiUrl.isValid() || payload.apiUrl.host().isEmpty())
        throw PairingError(u"pairing payload: \"api_url\" is not a URL"_s);
    payload.agentId = textField(object, "agent_id");
    payload.pairingSecret = textField(object, "pairing_secret");
    payload.desktopUrl.setScheme(u"ws"_s);
    payload.desktopUrl.setHost(textField(object, "desktop_ip"));
    payload.desktopUrl.setPort(portField(object));
    if (!payload.desktopUrl.isValid())
        throw PairingError(u"pairing payload: \"desktop_ip\" is not a host"_s);
    return payload;
}

QCoro::Task<QString> registerGateway(QNetworkAccessManager &network, PairingPayload payload,
                                     QString phoneNumber) {
    QUrl url = payload.apiUrl;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/api/gateways/register"_s);

    const Json body{{"agent_id", payload.agentId.toStdString()},
                    {"pairing_secret", payload.pairingSecret.toStdString()},
                    {"phone_number", phoneNumber.toStdString()}};
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // The unique_ptr owns the reply, so it is deleted when the coroutine ends, by return or by
    // throw.
    std::unique_ptr<QNetworkReply> reply(
        co_await network.post(request, QByteArray::fromStdString(body.dump())));

    // A status of 0 means no HTTP response arrived, so the network error text is reported; any
    // other status except 200 reports the backend's error text.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status == 0)
        throw PairingError(u"could not reach the backend at "_s + url.toDisplayString() + u": "_s +
                           reply->errorString());
    if (status != 200)
        throw PairingError(u"registration refused (HTTP "_s + QString::number(status) + u"): "_s +
                           errorText(answer));

    // gateway_id may be a non-empty string or an integer, so 42 becomes "42"; a non-object body, a
    // missing key or any other type throws.
    const Json object = Json::parse(answer.toStdString(), nullptr, false);
    const auto id = object.is_object() ? object.find("gateway_id") : object.end();
    if (id != object.end() && id->is_string() && !id->get<std::string>().empty())
        co_return QString::fromStdString(id->get<std::string>());
    if (id != object.end() && id->is_number_integer())
        co_return QString::number(id->get<qint64>());
    throw PairingError(u"registration answer has no \"gateway_id\""_s);
}

} // namespace telvane
