#pragma once

#include "core/Result.h"
#include "document/DocumentStore.h"
#include "models/ModelConnector.h"

#include <QString>

#include <optional>
#include <utility>

// A failure handed to the failure channels: its user-facing text, and the model
// failure it came from when it came from a model request. Kept out of the store's
// header so that only the code that reports failures sees the model client.
struct DocumentStore::Error {
    QString description;
    std::optional<ModelConnector::Failure> modelFailure;

    Error(QString text) : description(std::move(text)) {}
    Error(const Failure& failure) : description(failure.message) {}
    Error(const ModelConnector::Failure& failure) : description(failure.description()), modelFailure(failure) {}
};
