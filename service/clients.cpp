#include "clients.h"

#include "core/process.h"
#include "core/service_pipe.h"
#include "core/signer.h"
#include "request.h"
#include "secure_attention.h"
#include "tesqua/text.h"

#include <shlobj.h>
#include <wtsapi32.h>

namespace {

struct Client {
    UniqueHandle process;
    DWORD session = NO_SESSION;
    std::wstring appdata;
    bool local_system = false; // As what the service starts runs.
};

// Whatever the service starts runs as LocalSystem, so only the installed loader may ask.
std::optional<Client> identify(DWORD process_id, const std::string &loader)
{
    Client client{UniqueHandle{OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id)}};
    if (!client.process || application_path(process_id) != widen(loader) ||
        !verify_signer_key_utf8(loader.c_str(), SignerMode::Any))
        return std::nullopt;

    UniqueHandle token;
    CoTaskPtr<wchar_t> appdata;
    if (!OpenProcessToken(client.process, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()))
        return std::nullopt;
    client.local_system = token_is_local_system(token);
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, token, appdata.put())))
        return std::nullopt;

    client.appdata = appdata.get();
    if (!ProcessIdToSessionId(process_id, &client.session))
        client.session = WTSGetActiveConsoleSessionId();
    return client;
}

// Where a process that the service started in that session keeps its data: the roaming folder of the user signed in
// there, or, at the logon screen, the machine's registered one.
std::optional<std::wstring> data_root_of_session(DWORD session)
{
    UniqueHandle user;
    if (!WTSQueryUserToken(session, user.put()))
        return read_zaz_appdata();
    CoTaskPtr<wchar_t> roaming;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, user, roaming.put())))
        return std::nullopt;
    return roaming.get();
}

// Any user may run the installed loader and put code of their own into it, so only a copy that runs as what the
// service starts is watched; it is relaunched where it runs, with what that session's launch would get.
void serve_update(PipeServer &pipe, Supervisor &supervisor, Client &client, const std::wstring &command_line)
{
    if (!client.local_system)
        return;
    const std::optional<std::wstring> data_root = data_root_of_session(client.session);
    if (!data_root) {
        pipe.reply(SERVICE_REPLY_NOT_OK);
        return;
    }
    supervisor.adopt(std::move(client.process), {command_line, *data_root, client.session});
    pipe.reply(SERVICE_REPLY_OK);
}

void serve_start(PipeServer &pipe, Supervisor &supervisor, const Launch &launch)
{
    if (update_pending(supervisor.loader())) {
        // The client is the very file to be replaced, and ends only once it has its answer.
        pipe.reply(SERVICE_REPLY_OK);
        apply_update(supervisor.loader());
        supervisor.start(launch);
    } else if (supervisor.start(launch)) {
        pipe.reply(SERVICE_REPLY_OK);
    } else {
        pipe.reply(SERVICE_REPLY_NOT_OK);
    }
}

// False when the client asked the service to stop.
bool serve(PipeServer &pipe, Supervisor &supervisor)
{
    std::optional<Client> client = identify(pipe.client_process_id(), supervisor.loader());
    std::vector<uint8_t> message;
    const PipeRead got = client ? pipe.read(message) : PipeRead::Failed;
    // The loader waits for an answer, and goes on by itself when it has one.
    if (got == PipeRead::TooLarge)
        pipe.reply(SERVICE_REPLY_NOT_OK);
    const std::optional<Request> request = got == PipeRead::Message ? parse_request(message) : std::nullopt;
    if (!request)
        return true;

    switch (request->kind) {
    case RequestKind::Start:
        client->process.reset();
        serve_start(pipe, supervisor, {request->command_line, client->appdata, client->session});
        break;
    case RequestKind::Update:
        serve_update(pipe, supervisor, *client, request->command_line);
        break;
    case RequestKind::Sas:
        raise_secure_attention();
        pipe.reply(SERVICE_REPLY_OK);
        break;
    case RequestKind::Stop:
        return false;
    }
    return true;
}

} // namespace

void serve_clients(PipeServer &pipe, Supervisor &supervisor)
{
    for (bool wanted = true; wanted && pipe.accept(); pipe.disconnect())
        wanted = serve(pipe, supervisor);
}
