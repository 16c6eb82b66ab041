// Prints, for each file, whether it is accepted on the release channels and on the others.
#include "core/signer.h"

#include <cstdio>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        printf("%s %d %d\n", argv[i], verify_signer_key_utf8(argv[i], SignerMode::Release),
               verify_signer_key_utf8(argv[i], SignerMode::Any));
}
