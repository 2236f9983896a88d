// The client object: creation, sending, and the account, permission and quota questions.
#include "engine/ig/graph_client.h"

#include "engine/ig/graph_coding.h"
#include "engine/ig/token_store.h"
#include "engine/model/json.h"
#include "engine/model/switches.h"
#include "platform/http/https_client.h"

namespace tavo {

namespace {

// The request's address with its scheme and host replaced by `origin`.
std::string rebased(const std::string& url, const std::string& origin) {
    const std::size_t scheme = url.find("://");
    const std::size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return origin + (path == std::string::npos ? "/" : url.substr(path));
}

}  // namespace

std::string GraphClient::graphVersion() { return switches().igGraphVersion.value_or(std::string(kDefaultVersion)); }

GraphClient::GraphClient(std::optional<std::string> token, std::string version, IGSession session)
    : version_(std::move(version)), session_(std::move(session)) {
    // Only an absent token is looked up in the store. An empty one passed by the caller is not
    // replaced by the stored one and ends in noToken.
    if (!token) token = TokenStore::token();
    if (!token || token->empty()) throw IGError::noToken();
    token_ = std::move(*token);
}

json::Value GraphClient::send(const IGRequest& request) {
    http::Request out;
    out.method = request.method;
    out.url = session_.origin.empty() ? request.url : rebased(request.url, session_.origin);
    out.headers.emplace_back("Authorization", "OAuth " + token_);
    for (const auto& header : request.headers) out.headers.push_back(header);
    // A file takes precedence over the form: a request that has both sends the file from its
    // offset, and the form is neither encoded nor given a content type.
    if (request.file) {
        out.file = request.file;
        out.fileOffset = request.fileOffset;
    } else if (!request.form.empty()) {
        out.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        out.body = graph_coding::encode(request.form);
    }
    out.idleTimeoutSeconds = session_.idleTimeoutSeconds;
    const http::Response response = http::perform(out);
    try {
        return graph_coding::decode(response.body, response.status);
    } catch (const IGError& e) {
        // A service that echoes the request back must not carry the token into an error text.
        if (e.message().find(token_) != std::string::npos) throw e.redacted(token_);
        throw;
    }
}

std::vector<IGAccount> GraphClient::accounts() {
    json::Value answer;
    try {
        answer = send(graph_coding::accountsRequest(version_));
    } catch (const IGError& e) {
        // Code 100 on "me/accounts": the token belongs to a Page, which is asked for its own
        // account.
        if (e.kind() != IGError::Case::api || e.code() != 100) throw;
        // The Page answers for itself here, so one object is read instead of a list. A Page
        // without a linked account gives an empty list, which currentAccount turns into noAccount;
        // an error of this second request goes to the caller.
        auto account = IGAccount::fromPage(send(graph_coding::pageAccountRequest(version_)));
        if (!account) return {};
        return {std::move(*account)};
    }
    return graph_coding::accountsFrom(answer);
}

IGAccount GraphClient::currentAccount() {
    // The cache is filled only once an account has been chosen. A call that throws leaves it
    // empty, so the next call asks the service again.
    if (account_) return *account_;
    const std::vector<IGAccount> list = accounts();
    if (list.empty())
        throw IGError::noAccount(
            "the token sees no Instagram professional account. Link the Instagram account to a Facebook Page and "
            "grant pages_show_list (docs/INSTAGRAM_SETUP.md).");
    const auto& wanted = switches().igUserID;
    if (!wanted) {
        account_ = list.front();
        return *account_;
    }
    // Ids are compared as exact text. A wanted id that is not in the list is an error and never
    // falls back to the first account.
    for (const auto& account : list) {
        if (account.id == *wanted) {
            account_ = account;
            return *account_;
        }
    }
    std::string ids;
    for (const auto& account : list) ids += (ids.empty() ? "" : ", ") + account.id;
    throw IGError::noAccount("TAVO_IG_USER_ID " + *wanted + " isn't one of: " + ids);
}

std::vector<std::string> GraphClient::permissions() {
    return graph_coding::permissionsFrom(send(graph_coding::permissionsRequest(version_)));
}

IGPublishingLimit GraphClient::publishingLimit() {
    // The account comes first because its id is part of the quota request's path. On a fresh
    // client this costs one or two extra requests; later calls use the cached account.
    const IGAccount account = currentAccount();
    return graph_coding::publishingLimitFrom(send(graph_coding::publishingLimitRequest(account.id, version_)));
}

}  // namespace tavo
