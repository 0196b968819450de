#pragma once

#include "chat/ChatRequest.h"
#include "models/ModelConnector.h"

// The chat's model: the model client made from the user's settings. Prepares the
// picture in focus on the thread pool, then asks the model. Main thread.
class ModelChat : public ChatModel {
public:
    explicit ModelChat(ModelConnector::Settings settings) : m_settings(std::move(settings)) {}

    void converse(Request request, QObject* context, Done done) override;

private:
    ModelConnector::Settings m_settings;
};
