# Everything that belongs to whoever operates the product. The names given here lie under .test and reach only the
# test rig. The code sees these values through operator.h.in.

# The backend's environments, production first, and what precedes a domain in the names of its two servers.
set(MORVEK_ENVIRONMENTS morvek.test staging.test qa.test integration.test sandbox.test development.test)
set(MORVEK_API_PREFIX api.)
set(MORVEK_SIGNALING_PREFIX signal.)

set(MORVEK_STUN_HOST stun.morvek.test)
set(MORVEK_STUN6_HOST stun6.morvek.test)
set(MORVEK_PUBLIC_DATA_HOST public.morvek.test)
set(MORVEK_BUILD_HOST builds.morvek.test)
set(MORVEK_AVATAR_HOST images.morvek.test)

# Web sites that the user is sent to.
set(MORVEK_SITE_HOST morvek.test)
set(MORVEK_ACCOUNT_HOST account.morvek.test)
set(MORVEK_SUPPORT_HOST support.morvek.test)
set(MORVEK_SHARE_HOST share.morvek.test)

# The community's chat: its row in the help menu, and the invitation that this opens.
set(MORVEK_COMMUNITY_NAME Community)
set(MORVEK_COMMUNITY_URL https://morvek.test/community)

# The name in the programs' version resources.
set(MORVEK_PUBLISHER Morvek)

# The hosts that the web interface may open in a browser. A name that begins with a dot stands for all below it.
set(MORVEK_REDIRECT_HOSTS .morvek.test morvek.test morvek-status.test)

# Accounts that see the staff settings.
set(MORVEK_PRIVILEGED_USER_IDS "")

# What the build signs with. A development build has throw-away keys in MORVEK_KEYS.
set(MORVEK_KEYS "" CACHE PATH "Folder of the signing keys")
set(MORVEK_SIGNING_CERTIFICATE ${MORVEK_KEYS}/release.crt)
set(MORVEK_SIGNING_KEY ${MORVEK_KEYS}/release.key)

# Whose signature is accepted: each key is the base64 of a DER RSAPublicKey, one to a line. Release keys count
# everywhere, staging keys only off the release channels.
file(STRINGS ${MORVEK_KEYS}/release.pub MORVEK_RELEASE_SIGNERS)
file(STRINGS ${MORVEK_KEYS}/staging.pub MORVEK_STAGING_SIGNERS)

# A data folder that holds a copy of this file keeps its main library: it is not updated.
file(SHA256 ${MORVEK_KEYS}/devkey MORVEK_DEVELOPER_KEY_HASH)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVEK_KEYS}/release.pub ${MORVEK_KEYS}/staging.pub
    ${MORVEK_KEYS}/devkey)
