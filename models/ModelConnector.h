#pragma once

#include <QString>

// The client for the model services. This header holds the failure type that the
// document store words its reports with; the requests themselves live beside it.
class ModelConnector {
public:
    // A failed model-service request. `message` is the user-facing text; `noKey` and
    // `notSignedIn` carry none and describe themselves.
    struct Failure {
        enum class Kind { unreachable, badResponse, noCommands, refused, outOfCredits, noKey, notSignedIn };

        Kind kind = Kind::unreachable;
        QString message;

        static Failure make(Kind kind, QString message = {}) { return {kind, std::move(message)}; }
        // The text shown to the user.
        QString description() const;
        // Failures that Settings can mend (a key, a sign-in or credits).
        bool offersSettings() const
        {
            return kind == Kind::outOfCredits || kind == Kind::noKey || kind == Kind::notSignedIn;
        }

        friend bool operator==(const Failure&, const Failure&) = default;
    };
};
