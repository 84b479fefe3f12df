%sample_002                                                                                                    Detector  2
%Gold, synthetic, file 2                                                         
%Made by make_datasets                                                           
%    H,  K,  L,   D,               I,       dI,    Chan,   dCh,  FWHMc,  SigFWHM,  E(KeV),    GoF
%Peak file: sample_002.pk2
