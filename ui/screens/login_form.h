#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace telvane {

// The sign-in column as drawn from its state: app mark, title, email field, the server badge,
// the error box and the Sign In button. It decides nothing: Enter in the field and a click on
// the button (not while loading) run the submit callback.
class LoginForm final : public QWidget {
    Q_OBJECT
public:
    explicit LoginForm(const QString &apiBaseUrl, QWidget *parent = nullptr);

    QString email() const;
    void setOnSubmit(std::function<void()> onSubmit);

    // Shows the error box with the message, or hides it.
    void setError(const std::optional<QString> &message);
    // The button shows a spinner on the neutral surface and takes no clicks while loading.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

private:
    void submit();

    QLineEdit *m_email;
    QWidget *m_errorBox;
    QLabel *m_errorText;
    QAbstractButton *m_button;
    std::function<void()> m_onSubmit;
    bool m_loading = false;
};

} // namespace telvane
