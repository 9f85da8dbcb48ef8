#pragma once

#include <QString>
#include <QStringView>

namespace qm::HttpFailureText {

// What an answer of `status` from `service` ("Office 365", "Gmail") means to
// a user, without the number and without advice: "Office 365 is having
// problems at the moment." For work the program repeats by itself, where
// "try again" would be wrong.
[[nodiscard]] QString cause(QStringView service, int status);

// The same followed by what the user can do about it: "Office 365 is having
// problems at the moment. Try again in a few minutes."
[[nodiscard]] QString reason(QStringView service, int status);

// `step`, a sentence saying what could not be done ("Could not list the
// Office 365 categories."), followed by the reason of `status`.
[[nodiscard]] QString failed(QStringView step, QStringView service, int status);

} // namespace qm::HttpFailureText
