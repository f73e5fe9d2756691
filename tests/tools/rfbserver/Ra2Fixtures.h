// Throwaway 512-bit RSA keys for the RA2 tests (generated once for these
// fixtures; they protect nothing) and the server key's modulus as read off
// with a separate tool, so the key message can be checked field by field.
#ifndef TESTS_TOOLS_RFBSERVER_RA2FIXTURES_H
#define TESTS_TOOLS_RFBSERVER_RA2FIXTURES_H

namespace rfbtest {

inline const char* kServerKeyPem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIBOwIBAAJBANhXbYqqQD15anTvXYFP1mPWeSW1C3nV5XfPbja0Gztl29F3A6s9\n"
    "8uagkOl8MIbnd/Sk4Atb45djCgY8867WjKMCAwEAAQJBAL5b33U97RyqczPFUx9v\n"
    "YpOiqiK1tQ1VWn4btTzJKZUOozntCK81RRqq9iXnXKSfbXCSCrKEd063E9ImBG9P\n"
    "xGECIQDt6c+84G4mnliZGGnWI09YDLYpqsrK+hXl4ONCp/tEewIhAOjJywvRmGJw\n"
    "gFys0C12epyLn23BdsM9iKcgzh/YUoP5AiEAmkuDzaPj7CnPneJmaVlXEOyVi2pX\n"
    "wNH2N7Lk0Iru+1cCIAPUPejF29HSs+nSVeJJjp7AlTDC++cePf8xxPI1JrZRAiAR\n"
    "2d/zaOG2kBl1+E3kIbYeiIsax4vDsNvXHZnxrRpNXA==\n"
    "-----END RSA PRIVATE KEY-----\n";

inline const char* kServerModulusHex =
    "D8576D8AAA403D796A74EF5D814FD663D67925B50B79D5E577CF6E36B41B3B65"
    "DBD17703AB3DF2E6A090E97C3086E777F4A4E00B5BE397630A063CF3AED68CA3";

inline const char* kClientKeyPem =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIBOgIBAAJBAODdh7kxT3JG39eTl+KuyxXpS/iRxoKjlcffV0rfx373AKiyj4TX\n"
    "yJ5mgzUxiLjbfsu9GRHzLIJuQ3vxAPQOmGMCAwEAAQJBAKsA7Ukxrbg7G9lGXbg+\n"
    "syS7oVGsEmmg27P/LdQ77+uloBQKD1pelit0A7v/DakXh00JyFErOI21NriZu+wG\n"
    "ooECIQD/RKnqJ+hW/TJB6NDdpDgC4JRvvt/6t9m72w/IJ2umwQIhAOGCjev2alp1\n"
    "ZMTLMIkYtf5/LZXl+32kmhCVvx4htcwjAiA5jojlZDQuEQ8Y717Q6us6MtslSxuD\n"
    "k5rDkcRANCtAwQIgDPHjl7HzdPHcMPfA9321pMBEK6CiCRpTxbPy3pXsy6UCIGJG\n"
    "D31i8jv5M8Smnt8ksPQANRKxAYhuggvDU3K4I48o\n"
    "-----END RSA PRIVATE KEY-----\n";

inline const char* kClientModulusHex =
    "E0DD87B9314F7246DFD79397E2AECB15E94BF891C682A395C7DF574ADFC77EF7"
    "00A8B28F84D7C89E6683353188B8DB7ECBBD1911F32C826E437BF100F40E9863";

}  // namespace rfbtest

#endif  // TESTS_TOOLS_RFBSERVER_RA2FIXTURES_H
